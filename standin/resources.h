// resources: the corpus and word lists compiled into the program, so it runs from any folder.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace standin {

struct Resource
{
    std::string name; // path below standin/, e.g. "corpus/01.txt"
    std::string_view content;
};

// Every embedded file, sorted by name.
const std::vector<Resource>& resources();
// Files whose name starts with `folder` + "/".
std::vector<Resource> resourcesIn(std::string_view folder);
// The content of one file, empty when there is none of that name.
std::string_view resource(std::string_view name);

} // namespace standin
