#pragma once

namespace kv {

// Linux: blocks freed by the image layer stay in the process's heap instead of going back to
// the system, so the next image of a batch reuses pages that are already mapped. A photo's
// decoded bitmaps are tens of MB, and the first touch of fresh pages is dear (on some virtual
// machines it costs more than decoding). Heap tops above 1 GiB are still returned. Idempotent.
// It sets the allocator of the whole process (one arena, no blocks of their own): a program
// that works through batches of images calls it at start-up; the toolkit never does.
void keep_freed_image_memory();

}  // namespace kv
