// The signals that end the console in order, as a table for drills.
#pragma once

#include <signal.h>

#include <array>

namespace glzp::drill {

struct EndingSignal {
  int number;
  const char* name;
};

inline constexpr std::array<EndingSignal, 7> kEndingSignals{{{SIGTERM, "TERM"},
                                                             {SIGHUP, "HUP"},
                                                             {SIGINT, "INT"},
                                                             {SIGQUIT, "QUIT"},
                                                             {SIGUSR1, "USR1"},
                                                             {SIGUSR2, "USR2"},
                                                             {SIGALRM, "ALRM"}}};

}  // namespace glzp::drill
