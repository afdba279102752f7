// The central unit simulator: plays the central unit on a pseudo-terminal.
#pragma once

namespace glzp::sim {}  // namespace sim
