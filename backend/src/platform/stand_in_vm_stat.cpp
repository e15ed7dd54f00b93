#include "platform/stand_in_vm_stat.h"

#include <fmt/format.h>

#include "platform/kernel_files.h"
#include "platform/stand_in_output.h"

namespace platform {

RunResult vm_stat_pages(std::uint64_t page_size) {
    auto meminfo = read_meminfo();
    if (meminfo.empty() || page_size == 0) return RunResult{};
    auto kb = [&](const char* name) {
        auto it = meminfo.find(name);
        return it == meminfo.end() ? 0 : it->second;
    };
    auto pages = [&](std::uint64_t kib) { return kib * 1024 / page_size; };
    // Active: what programs hold, the anonymous pages (their heaps and stacks, and shared
    // memory, which the kernel keeps on the same lists) on both the active and the inactive
    // list: new anonymous pages start on the inactive one and stay there until memory runs
    // short, so Active(anon) alone misses most of it, and only swap can free either. Not
    // Active as a whole: its file part is cache the kernel drops whenever memory is needed.
    const std::uint64_t active = kb("Active(anon)") + kb("Inactive(anon)");
    // Wired: what the kernel holds and cannot page out, locked pages included. Most of it is
    // itemised nowhere (drivers, per-CPU areas), so it is what is neither free, nor on the
    // page lists above, nor a kernel cache it can reclaim (KReclaimable since Linux 4.20),
    // nor the compressor's pool. The three together are then MemTotal − MemAvailable but for
    // the reserve the kernel keeps free.
    const std::uint64_t reclaimable = meminfo.contains("KReclaimable") ? kb("KReclaimable") : kb("SReclaimable");
    const std::uint64_t not_wired = kb("MemFree") + kb("Active") + kb("Inactive") + reclaimable + kb("Zswap");
    const std::uint64_t wired =
        meminfo.contains("MemFree") && kb("MemTotal") > not_wired ? kb("MemTotal") - not_wired : 0;
    std::string out = fmt::format("Mach Virtual Memory Statistics: (page size of {} bytes)\n", page_size);
    out += fmt::format("{:<30}{:>16}.\n", "Pages active:", pages(active));
    out += fmt::format("{:<30}{:>16}.\n", "Pages wired down:", pages(wired));
    out += fmt::format("{:<30}{:>16}.\n", "Pages occupied by compressor:", pages(kb("Zswap")));
    return stand_in_output(std::move(out));
}

}  // namespace platform
