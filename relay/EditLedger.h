// The console's edits on the broker line, from Enter until glzpd has answered for them
// or their time is up. glzpd puts an edit on the line only while it is young, so one
// that is not on its way (glzpd answered "queued") 10 s after Enter is given up, told to
// the operator, and never published again. Until then it is published again with the
// same id, which glzpd takes once, every 2 s and at once on a new session, as long as
// 3 s of its time remain; each time with a message expiry of what is left of it less
// 2 s for the way, so the broker drops a copy that waited too long. An edit of an
// anonymous line has no id: it is published once, and is on its way once the client has
// it (only the broker can answer for it).
//   Add         a new edit, entered now; refused while kLimit edits wait
//   PublishDue  hands each edit that should be published now to the sender
//   NewSession  what was not yet on its way is due again at once
//   ById, ByMessageId, Remove  the edit an answer is for, and its end
//   TakeGivenUp the edits whose time ran out before they were on their way, removed
//   NextDue     when PublishDue or TakeGivenUp next has something to do
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/Clock.h"

namespace glzp::relay {

using platform::Millis;

class EditLedger {
 public:
  static constexpr Millis kLife = 10'000;       // from Enter to on its way, or given up
  static constexpr Millis kTransit = 2'000;     // allowed for the way to glzpd
  static constexpr Millis kLastChance = 3'000;  // published only while this much remains
  static constexpr Millis kResendEvery = 2'000;
  // An edit on its way waits this long for glzpd's last word, then is forgotten.
  static constexpr Millis kAnswerWait = 60'000;
  static constexpr std::size_t kLimit = 16;
  static constexpr Millis kNever = -1;

  struct Edit {
    std::string id;  // the correlation data; empty: published once, no answer but the broker's
    std::string command;
    Millis entered = 0;
    Millis lastTried = kNever;  // the last time it was handed to the client, gone or not
    bool published = false;     // the client took it at least once
    int messageId = 0;          // of the last publish
    bool queued = false;        // on its way (glzpd said so): no more publishing
  };
  // Publishes the edit with that message expiry (1 s at least); its message id, or 0
  // when it could not go.
  using Sender = std::function<int(const Edit& edit, std::uint32_t expirySeconds)>;

  bool Add(std::string id, std::string command, Millis now);
  void PublishDue(Millis now, const Sender& send);
  void NewSession();
  Edit* ById(std::string_view id);
  Edit* ByMessageId(int messageId);
  void Remove(const Edit* edit);
  std::vector<Edit> TakeGivenUp(Millis now);
  // kNever when nothing waits; publishing is due only with a session.
  Millis NextDue(Millis now, bool sessionUp) const;
  void Clear() { edits.clear(); }
  bool Empty() const { return edits.empty(); }

 private:
  static Millis PublishAt(const Edit& edit, Millis now);
  static Millis LastPublish(const Edit& edit) { return edit.entered + kLife - kLastChance; }

  std::list<Edit> edits;  // stable: answers hold on to one while others come and go
};

}  // namespace glzp::relay
