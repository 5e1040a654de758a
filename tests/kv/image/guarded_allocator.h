#pragma once

// Aborts, with a line on standard error, when a live block's guard bytes were overwritten (see
// guarded_allocator.cpp, which replaces the process's malloc family).
void guarded_blocks_check();
