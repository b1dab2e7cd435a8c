// allocator: how the process hands freed memory back to the system.
#pragma once

// Keeps freed memory in the process up to a bound instead of returning it at once. The workers build and
// free a page's parse tree or a file's text many times a second; with glibc's defaults every such free above
// 128 KB unmaps pages that the next one maps again, and each unmapping interrupts every thread of the
// process. Elsewhere the platform's allocator already keeps it, and this does nothing.
void keepFreedMemory();
