// Must stop the AddressSanitizer + UndefinedBehaviorSanitizer run: a NaN converted to an int.
#include <cmath>
#include <cstdio>

int main(int argc, char**) {
    volatile double not_a_number = std::nan("");
    const int value = static_cast<int>(not_a_number * argc);
    std::printf("converted without a report: %d\n", value);
    return 0;
}
