// Starts every waiting operation whose disks are free: at most one running operation per disk key.
#pragma once

#include <vector>

#include "ops/operation.h"

namespace quennel {

void schedule_operations(std::vector<Operation>& operations);

}  // namespace quennel
