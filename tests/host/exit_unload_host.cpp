// A host that keeps the loaded module in an object at namespace scope and lets the C++
// runtime release it at process exit, as hosts with a module cache do: the instance, an
// editor view still open (with "view"), the factory, ModuleExit and dlclose all run from
// that object's destructor, after the module's own static objects were destroyed.
//
//   exit_unload_host <bundle> [view]     (view: $DISPLAY must name an X server)
//
// Exits 0 when everything went as a host expects; the memory checkers report the rest.

#include <cstdio>
#include <string>

#include "host_support.h"

// Xlib last: its macros (None, Bool, Status) would rename words of the headers above.
#include <X11/Xlib.h>

namespace {

using namespace vorlex::host;

const unsigned char kVorlexClassId[16] = {0xF2, 0xAE, 0xE7, 0x0D, 0x00, 0xDE, 0x4F, 0x4E,
                                          'T',  'r',  'n',  'w',  'V',  'r',  'l',  'x'};

struct CachedPlugin {
  ~CachedPlugin() {
    if (view) {
      view->removed();
      view.reset();
    }
    controller.reset();
    if (component) component->terminate();
    component.reset();
    delete module;  // releases the factory, calls ModuleExit and dlclose
    if (display) XCloseDisplay(display);
    std::fprintf(stderr, "exit_unload_host: released at exit\n");
  }

  LoadedModule* module = nullptr;
  TestHostContext context;
  EditorFrame frame;
  Ref<IComponent> component;
  Ref<IEditController> controller;
  Ref<IPlugView> view;
  ::Display* display = nullptr;
};

// Constructed before main, so destroyed after everything the module made on first use.
CachedPlugin cached;

int Fail(const char* what) {
  std::fprintf(stderr, "exit_unload_host: %s\n", what);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Fail("usage: exit_unload_host <bundle> [view]");
  const bool withView = argc > 2 && std::string(argv[2]) == "view";
  cached.module = new LoadedModule(argv[1]);
  if (!cached.module->ok()) return Fail(cached.module->error.c_str());
  if (cached.module->factory->createInstance(reinterpret_cast<const char*>(kVorlexClassId),
                                             IComponent::iid.AsTUID(),
                                             cached.component.out()) != kResultOk) {
    return Fail("no instance");
  }
  if (cached.component->initialize(cached.context.AsUnknown()) != kResultOk) {
    return Fail("initialize failed");
  }
  cached.controller = Query<IEditController>(cached.component.get());
  if (!cached.controller) return Fail("no controller");
  if (!withView) return 0;

  cached.display = XOpenDisplay(nullptr);
  if (!cached.display) return Fail("no X display");
  const Window parent = XCreateSimpleWindow(cached.display, DefaultRootWindow(cached.display), 0, 0,
                                            1392, 783, 0, 0, 0);
  XMapWindow(cached.display, parent);
  XSync(cached.display, False);
  cached.view = Ref<IPlugView>(cached.controller->createView(kEditorViewType));
  if (!cached.view) return Fail("no view");
  cached.view->setFrame(&cached.frame);
  if (cached.view->attached(reinterpret_cast<void*>(parent), kPlatformTypeX11EmbedWindowID) !=
      kResultOk) {
    return Fail("the view did not attach");
  }
  cached.frame.RunFor(300);
  return 0;
}
