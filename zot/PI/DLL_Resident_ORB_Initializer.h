#ifndef ZOT_PI_DLL_RESIDENT_ORB_INITIALIZER_H
#define ZOT_PI_DLL_RESIDENT_ORB_INITIALIZER_H

// An ORB initializer that keeps the shared library its wrapped initializer
// lives in loaded for as long as it lives. The library is opened by name
// through the loader's usual search (LD_LIBRARY_PATH, RUNPATH, system
// directories): whoever controls those chooses the code that runs.

#include "qel/DLL.h"
#include "zot/PI/ORBInitializer.h"

namespace PortableInterceptor {

class DLL_Resident_ORB_Initializer : public virtual ORBInitializer {
public:
  // Keeps its own reference to `initializer`; opens `dll_name` with lazy
  // binding and global symbols.
  DLL_Resident_ORB_Initializer(ORBInitializer_ptr initializer,
                               const char *dll_name);
  // The wrapped initializer goes before the library its code is in.
  ~DLL_Resident_ORB_Initializer() override;

  void pre_init(ORBInitInfo_ptr info) override;
  void post_init(ORBInitInfo_ptr info) override;

private:
  ORBInitializer_var initializer_;
  QEL_DLL dll_;
};

} // namespace PortableInterceptor

#endif // ZOT_PI_DLL_RESIDENT_ORB_INITIALIZER_H
