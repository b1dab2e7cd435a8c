// resources: look-ups over the files compiled into the program.
#include "standin/resources.h"

namespace standin {

std::vector<Resource> resourcesIn(std::string_view folder)
{
    const std::string prefix = std::string(folder) + "/";
    std::vector<Resource> found;
    for (const Resource& file : resources()) {
        if (file.name.compare(0, prefix.size(), prefix) == 0)
            found.push_back(file);
    }
    return found;
}

std::string_view resource(std::string_view name)
{
    for (const Resource& file : resources()) {
        if (file.name == name)
            return file.content;
    }
    return {};
}

} // namespace standin
