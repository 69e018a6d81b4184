/* What the C translation unit public_header_c_check.c reports. */
#pragma once
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The sizes and offsets of the records as C lays them out; answers how many there are. */
size_t corvaneRecordLayoutsFromC(size_t* out, size_t capacity);
/* The address of export `which` (0 Skybox_setColor, 1 View_setVignetteRenderThread,
 * 2 TSWAP_CHAIN_CONFIG_READABLE) as C sees it. */
const void* corvaneExportFromC(int which);

#ifdef __cplusplus
}
#endif
