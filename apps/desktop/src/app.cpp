#include <brenvolta_desktop/app.hpp>
#include <cstdio>

namespace brenvolta_desktop_lib {

int run(int /*argc*/, char** /*argv*/) {
  // The window shell arrives later; until then the program only reports itself.
  std::puts("Kestrulan 0.4.0");
  return 0;
}

}  // namespace brenvolta_desktop_lib
