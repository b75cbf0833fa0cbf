// libFuzzer target: any bytes as a sectioned name/value file, in each of the three formats;
// the tree is queried, edited, copied and written, and the written text is read again.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

#include "script/pi_internal.h"

namespace {

// The bytes as a file in memory, reachable by path.
struct MemFile {
    int fd;
    std::string path;
    explicit MemFile(const uint8_t* data, size_t size) : fd(memfd_create("pi", 0))
    {
        size_t done = 0;
        while (fd >= 0 && done < size) {
            ssize_t n = ::write(fd, data + done, size - done);
            if (n <= 0)
                break;
            done += static_cast<size_t>(n);
        }
        path = "/proc/self/fd/" + std::to_string(fd);
    }
    ~MemFile() { if (fd >= 0) close(fd); }
};

std::string render(ADM_piTree* tree)
{
    char* text = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&text, &size);
    if (!out)
        return {};
    pi_writeNode(tree, out, tree->format);
    fclose(out);
    std::string s(text, size);
    free(text);
    return s;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    MemFile file(data, size);
    if (file.fd < 0)
        return 0;
    for (int format = 0; format < 3; ++format) {
        ADM_piTree* tree = ADM_pi_init(file.path.c_str(), format);
        // Query and edit whatever the parser produced.
        for (int i = 0; i < tree->nvalues; ++i)
            ADM_pi_value(tree, tree->valueNames[i]);
        if (tree->nvalues > 0) {
            std::string name = tree->valueNames[0];
            ADM_pi_2List(tree, name.c_str());
            ADM_pi_setCapability(tree, name.c_str(), "x");
            ADM_pi_canDo(tree, name.c_str(), "X");
        }
        for (int i = 0; i < tree->nsections; ++i)
            ADM_pi_section(tree, ADM_pi_sectName(tree, i));
        ADM_piTree* copy = ADM_pi_init(nullptr, format);
        ADM_pi_copy(copy, tree);

        std::string text = render(copy);
        MemFile again(reinterpret_cast<const uint8_t*>(text.data()), text.size());
        ADM_piTree* reread = ADM_pi_init(again.path.c_str(), format);
        render(reread);

        ADM_pi_done(reread);
        ADM_pi_done(copy);
        ADM_pi_done(tree);
    }
    return 0;
}
