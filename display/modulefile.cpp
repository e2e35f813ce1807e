// modulefile.cpp: whether a display module's file is whole enough to load.
//
// The dynamic loader maps a module's segments straight from its file. A file
// cut short (a disk that filled while installing, a broken copy) is mapped
// all the same, and the first touch of a page beyond its end kills the
// program with SIGBUS, inside dlopen, where nothing can catch it. So the
// file is measured first: its ELF header, its program headers, every
// segment's bytes in the file and its section headers must lie within it.
#include "display/modulefile.h"

#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

namespace velmora {

namespace {

#if __SIZEOF_POINTER__ == 8
constexpr unsigned char nativeclass = ELFCLASS64;
#else
constexpr unsigned char nativeclass = ELFCLASS32;
#endif

bool readat(int fd, void* into, std::size_t bytes, uint64_t offset) {
    return pread(fd, into, bytes, static_cast<off_t>(offset)) == static_cast<ssize_t>(bytes);
}

// offset + count * size, or the largest value where that would not fit.
uint64_t end(uint64_t offset, uint64_t count, uint64_t size) {
    if (size && count > (UINT64_MAX - offset) / size) return UINT64_MAX;
    return offset + count * size;
}

// The bytes the file must hold for its headers and segments, or 0 with why
// when it is not a module of this machine's kind at all.
uint64_t bytesneeded(int fd, uint64_t length, std::string* why) {
    ElfW(Ehdr) header;
    if (length < sizeof header || !readat(fd, &header, sizeof header, 0)) return sizeof header;
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != nativeclass ||
        header.e_type != ET_DYN || header.e_phentsize != sizeof(ElfW(Phdr))) {
        *why = "not a shared object of this machine";
        return 0;
    }
    uint64_t needed = end(header.e_phoff, header.e_phnum, sizeof(ElfW(Phdr)));
    if (header.e_shnum) needed = std::max(needed, end(header.e_shoff, header.e_shnum, header.e_shentsize));
    if (needed > length) return needed;
    std::vector<ElfW(Phdr)> segments(header.e_phnum);
    if (!readat(fd, segments.data(), segments.size() * sizeof(ElfW(Phdr)), header.e_phoff)) return needed;
    for (const ElfW(Phdr)& s : segments) needed = std::max(needed, end(s.p_offset, 1, s.p_filesz));
    return needed;
}

}  // namespace

bool wholemodule(const std::string& path, std::string* why) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat status;
    if (fd < 0 || fstat(fd, &status) != 0) {
        *why = std::strerror(errno);
        if (fd >= 0) close(fd);
        return false;
    }
    const uint64_t length = static_cast<uint64_t>(status.st_size);
    why->clear();
    const uint64_t needed = bytesneeded(fd, length, why);
    close(fd);
    if (!why->empty()) return false;
    if (needed <= length) return true;
    *why = "cut short: " + std::to_string(length) + " bytes";
    if (needed != UINT64_MAX) *why += ", where its headers need at least " + std::to_string(needed);
    return false;
}

}  // namespace velmora
