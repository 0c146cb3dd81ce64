// GTK start-up for a window process that never touches the GPU.
//
// WebKit draws the page in software (the view's hardware acceleration policy is "never") and
// hands it over in shared memory, so this process needs no GL at all. Left alone, GDK probes GLX
// when it opens the display and WebKit opens an EGL display for the view; with Mesa either one
// loads the GL driver and LLVM, about 50 MB resident that nothing here uses. Both are switched
// off for this process only: WebKit's web and network processes, started later, see the
// environment as the user left it.

#include <EGL/egl.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/shell/shell.hpp"

namespace velk::shell {

namespace {

// Sets an environment variable until the guard ends, then puts back what was there.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value, 1);
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

}  // namespace

bool init_gtk_without_gpu(int* argc, char*** argv) {
  {
    // libglvnd reads its list of EGL drivers once, on the first EGL call. Pointing it at an
    // empty file for that call leaves this process without an EGL driver; WebKit then shows the
    // page from shared memory.
    ScopedEnv no_egl_drivers("__EGL_VENDOR_LIBRARY_FILENAMES", "/dev/null");
    (void)eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  }
  // GDK reads this while it opens the display.
  ScopedEnv no_gdk_gl("GDK_GL", "disable");
  return gtk_init_check(argc, argv) != FALSE;
}

}  // namespace velk::shell
