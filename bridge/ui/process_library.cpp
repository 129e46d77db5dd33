#include "process_library.h"

#include "shell/platform.h"

namespace veltar {

KordalExports& ProcessLibrary() {
    static KordalExports* const library = MakeDynamicKordal(ProgramDirectory()).release();
    return *library;
}

}  // namespace veltar
