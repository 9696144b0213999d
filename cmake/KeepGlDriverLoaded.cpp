// Linked into the display test programs of the sanitizer build only (cmake/Sanitizers.cmake).
//
// Mesa unloads its GL driver when the display closes. What the driver's globals still held then
// reads as leaked at exit, and the leak checker can no longer name the driver, so no suppression
// can match it. Loading the same driver once more, never to be unloaded, keeps it in place to the end.

#include <dlfcn.h>

namespace {

const bool glDriverKept = dlopen(OBLIMAR_GL_DRIVER_PATH, RTLD_NOW | RTLD_GLOBAL | RTLD_NODELETE) != nullptr;

} // namespace
