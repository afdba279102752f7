// A process as the kernel sees it, for drills and the soak run: resident memory,
// open descriptors and CPU time, read from /proc.
//   ResidentKb     VmRSS from /proc/PID/status, in kB (-1 when the process is gone)
//   PeakResidentKb VmHWM from /proc/PID/status, in kB (-1 when the process is gone)
//   Descriptors    the entries of /proc/PID/fd (-1 when the process is gone)
//   CpuSeconds     user and system time from /proc/PID/stat
//   RunState       the state letter from /proc/PID/stat ('T' stopped), or 0 when gone
//   MappedOf       which of the named libraries /proc/PID/maps holds (by file name prefix)
#pragma once

#include <sys/types.h>

#include <set>
#include <string>
#include <vector>

namespace glzp::drill {

long ResidentKb(pid_t pid);
long PeakResidentKb(pid_t pid);
int Descriptors(pid_t pid);
double CpuSeconds(pid_t pid);
char RunState(pid_t pid);
std::set<std::string> MappedOf(pid_t pid, const std::vector<std::string>& prefixes);

// The MQTT library and, through it, OpenSSL's.
inline const std::vector<std::string> kBrokerLibraries = {"libmosquitto.so", "libssl.so",
                                                          "libcrypto.so"};

}  // namespace glzp::drill
