// modulefile.cpp: whether a display module's file is whole enough to load.
//
// The dynamic loader maps a module's segments straight from its file. A file
// cut short (a disk that filled while installing, a broken copy) is mapped
// all the same, and the first touch of a page beyond its end kills the
// program with SIGBUS, inside dlopen, where nothing can catch it. So the
// file is measured first: its ELF header, its program headers, every
// segment's bytes in the file and its section headers must lie within it.
#include "display/modulefile.h"

#include <elf.h>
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

// The program's own ELF header, as the linker places it.
extern "C" const ElfW(Ehdr) __ehdr_start;

// The processor an ELF file is built for, by its e_machine.
std::string processor(unsigned machine) {
    switch (machine) {
        case EM_X86_64: return "x86-64";
        case EM_386: return "i386";
        case EM_AARCH64: return "arm64";
        case EM_ARM: return "arm";
        case EM_RISCV: return "riscv";
        case EM_PPC64: return "ppc64";
        case EM_PPC: return "powerpc";
        case EM_S390: return "s390x";
        case EM_MIPS: return "mips";
        case EM_LOONGARCH: return "loongarch";
        default: return "machine " + std::to_string(machine);
    }
}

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
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_type != ET_DYN) {
        *why = "is not a shared object";
        return 0;
    }
    if (header.e_ident[EI_CLASS] != nativeclass) {
        *why = nativeclass == ELFCLASS64 ? "is built for another machine (32-bit, where this one is 64-bit)"
                                         : "is built for another machine (64-bit, where this one is 32-bit)";
        return 0;
    }
    if (header.e_machine != __ehdr_start.e_machine) {
        *why = "is built for another machine (" + processor(header.e_machine) + ", where this one is " +
               processor(__ehdr_start.e_machine) + ")";
        return 0;
    }
    if (header.e_phentsize != sizeof(ElfW(Phdr))) {
        *why = "is damaged (its program headers are not of this machine's size)";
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

// The file offset of the address `at`, where a loaded segment holds it
// from the file; UINT64_MAX where none does.
uint64_t fileoffset(const std::vector<ElfW(Phdr)>& segments, uint64_t at) {
    for (const ElfW(Phdr)& s : segments)
        if (s.p_type == PT_LOAD && at >= s.p_vaddr && at - s.p_vaddr < s.p_filesz) return s.p_offset + (at - s.p_vaddr);
    return UINT64_MAX;
}

}  // namespace

std::vector<std::string> neededlibraries(int fd) {
    ElfW(Ehdr) header;
    if (!readat(fd, &header, sizeof header, 0) || header.e_phentsize != sizeof(ElfW(Phdr)) || header.e_phnum > 256)
        return {};
    std::vector<ElfW(Phdr)> segments(header.e_phnum);
    if (!readat(fd, segments.data(), segments.size() * sizeof(ElfW(Phdr)), header.e_phoff)) return {};
    const auto dynamic = std::find_if(segments.begin(), segments.end(),
                                      [](const ElfW(Phdr)& s) { return s.p_type == PT_DYNAMIC; });
    if (dynamic == segments.end() || dynamic->p_filesz > 65536) return {};
    std::vector<ElfW(Dyn)> entries(dynamic->p_filesz / sizeof(ElfW(Dyn)));
    if (!readat(fd, entries.data(), entries.size() * sizeof(ElfW(Dyn)), dynamic->p_offset)) return {};
    uint64_t table = UINT64_MAX, tablesize = 0;
    for (const ElfW(Dyn)& e : entries) {
        if (e.d_tag == DT_STRTAB) table = fileoffset(segments, e.d_un.d_ptr);
        if (e.d_tag == DT_STRSZ) tablesize = e.d_un.d_val;
    }
    std::string strings(std::min<uint64_t>(tablesize, 1 << 20), '\0');
    if (table == UINT64_MAX || !readat(fd, strings.data(), strings.size(), table)) return {};
    std::vector<std::string> names;
    for (const ElfW(Dyn)& e : entries) {
        if (e.d_tag == DT_NULL) break;
        if (e.d_tag != DT_NEEDED || e.d_un.d_val >= strings.size()) continue;
        const std::string name = strings.c_str() + e.d_un.d_val;
        if (!name.empty() && name.find('/') == std::string::npos) names.push_back(name);
    }
    return names;
}

bool wholemodule(int fd, std::string* why) {
    struct stat status;
    if (fstat(fd, &status) != 0) {
        *why = std::string("cannot be read (") + std::strerror(errno) + ")";
        return false;
    }
    const uint64_t length = static_cast<uint64_t>(status.st_size);
    why->clear();
    const uint64_t needed = bytesneeded(fd, length, why);
    if (!why->empty()) return false;
    if (needed <= length) return true;
    *why = "is damaged (cut short: " + std::to_string(length) + " bytes";
    if (needed != UINT64_MAX) *why += ", where its headers need at least " + std::to_string(needed);
    *why += ")";
    return false;
}

}  // namespace velmora
