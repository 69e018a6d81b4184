/*
 * Forwards to the toolkit, so callers need only this program's header.
 */
#include "app/core/huge_pages.h"

#include "toolkit/core/huge_pages.h"

namespace kestrune {

void adviseHugePages(void* data, std::size_t bytes) { toolkit::adviseHugePages(data, bytes); }

}  // namespace kestrune
