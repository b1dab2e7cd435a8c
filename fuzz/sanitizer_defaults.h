// sanitizer_defaults: LeakSanitizer's default suppressions for the executables that feed outside JSON to Qt.
#pragma once

// Include in exactly one file of an executable. Without a sanitizer nothing calls these.
//
// Qt 5.15's QJsonDocument::fromJson leaks the earlier value of a repeated key when that value is an object or an
// array ({"a":{},"a":1}). Reply bodies come from outside, so fuzzing finds this at once; the leak is inside Qt and
// nothing of ours can free it.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:QJsonDocument::fromJson\n";
}

// Qt is built without frame pointers: only the full unwinder sees the frame that the suppression names.
inline constexpr char kFullUnwindOption[] = "fast_unwind_on_malloc=0";
