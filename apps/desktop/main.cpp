/*
 * Hands the command line to the library's run, whose result becomes the process's exit status.
 */
#include <brenvolta_desktop/app.hpp>

int main(int argc, char** argv) {
  return brenvolta_desktop_lib::run(argc, argv);
}
