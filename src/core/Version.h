#pragma once

namespace sc {

// The server's version, as the build names it (the project's VERSION in CMake).
const char* Version();

}  // namespace sc
