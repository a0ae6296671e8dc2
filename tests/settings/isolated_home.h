// Points HOME and XDG_CONFIG_HOME into a temporary folder, so that no test reads or writes the real
// user's settings.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "support/temp_dir.h"

namespace quennel::test {

class IsolatedHome : public ::testing::Test {
protected:
    std::string home() const { return dir_.str(); }
    std::string config_dir() const { return (dir_ / "cfg").string() + "/Quennel/Quennel/config"; }
    std::string config_file() const { return config_dir() + "/config.json"; }

    TempDir dir_;

private:
    ScopedEnv home_env_{"HOME", dir_.str().c_str()};
    ScopedEnv config_env_{"XDG_CONFIG_HOME", (dir_ / "cfg").string().c_str()};
};

}  // namespace quennel::test
