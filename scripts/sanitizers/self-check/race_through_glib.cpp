// Must stop the ThreadSanitizer run: two of our threads bump one counter without a lock, one of
// them from a callback that GLib calls. A suppression that matches any frame of GLib hides it.
#include <glib.h>

#include <cstdio>
#include <thread>

namespace {

long counter = 0;

void bump() { counter = counter + 1; }

void bump_item(gpointer, gpointer) { bump(); }

}  // namespace

int main() {
    GList* list = g_list_append(nullptr, nullptr);
    std::thread direct([] {
        for (int i = 0; i < 1000; ++i) bump();
    });
    std::thread through_glib([list] {
        for (int i = 0; i < 1000; ++i) g_list_foreach(list, bump_item, nullptr);
    });
    direct.join();
    through_glib.join();
    g_list_free(list);
    std::printf("raced without a report: %ld\n", counter);
    return 0;
}
