// A request to draw a frame after a delay, callable from any thread (watcher and worker threads
// use it). The window shell supplies the function; an empty handle asks for nothing.
#pragma once

#include <chrono>
#include <functional>
#include <utility>

namespace quennel {

class RepaintHandle {
public:
    using Request = std::function<void(std::chrono::milliseconds)>;

    RepaintHandle() = default;
    explicit RepaintHandle(Request request) : request_(std::move(request)) {}

    void after(std::chrono::milliseconds delay) const {
        if (request_) request_(delay);
    }
    void now() const { after(std::chrono::milliseconds(0)); }

private:
    Request request_;
};

}  // namespace quennel
