#pragma once

namespace brenvolta_desktop_lib {

// Runs the desktop application and returns the process exit status.
int run(int argc, char** argv);

}  // namespace brenvolta_desktop_lib
