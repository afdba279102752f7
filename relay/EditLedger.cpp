#include "relay/EditLedger.h"

#include <algorithm>
#include <utility>

namespace glzp::relay {

bool EditLedger::Add(std::string id, std::string command, Millis now) {
  if (edits.size() >= kLimit) return false;
  edits.push_back({std::move(id), std::move(command), now});
  return true;
}

// kNever: not to be published again.
Millis EditLedger::PublishAt(const Edit& edit, Millis now) {
  if (edit.queued || now > LastPublish(edit)) return kNever;
  const Millis at = edit.lastTried == kNever ? edit.entered : edit.lastTried + kResendEvery;
  return at <= LastPublish(edit) ? at : kNever;
}

void EditLedger::PublishDue(Millis now, const Sender& send) {
  for (Edit& edit : edits) {
    const Millis at = PublishAt(edit, now);
    if (at == kNever || at > now) continue;
    const Millis left = edit.entered + kLife - kTransit - now;
    const auto expiry = static_cast<std::uint32_t>(std::max<Millis>(left / 1000, 1));
    // Tried again after the pause whether or not the client took it, so a client that
    // refuses is not asked at every wake-up.
    edit.lastTried = now;
    if (const int messageId = send(edit, expiry); messageId != 0) {
      edit.messageId = messageId;
      edit.published = true;
      // Without an id nothing but the broker can answer: handed on, it is on its way.
      edit.queued = edit.queued || edit.id.empty();
    }
  }
}

void EditLedger::NewSession() {
  // What the last session carried may be lost with it; glzpd takes each id once.
  for (Edit& edit : edits) {
    if (!edit.queued) edit.lastTried = kNever;
  }
}

EditLedger::Edit* EditLedger::ById(std::string_view id) {
  const auto found = std::find_if(edits.begin(), edits.end(), [id](const Edit& edit) {
    return !edit.id.empty() && edit.id == id;
  });
  return found == edits.end() ? nullptr : &*found;
}

EditLedger::Edit* EditLedger::ByMessageId(int messageId) {
  const auto found = std::find_if(edits.begin(), edits.end(), [messageId](const Edit& edit) {
    return edit.published && edit.messageId == messageId;
  });
  return found == edits.end() ? nullptr : &*found;
}

void EditLedger::Remove(const Edit* edit) {
  edits.remove_if([edit](const Edit& held) { return &held == edit; });
}

std::vector<EditLedger::Edit> EditLedger::TakeGivenUp(Millis now) {
  std::vector<Edit> given;
  for (auto edit = edits.begin(); edit != edits.end();) {
    if (!edit->queued && now >= edit->entered + kLife) {
      given.push_back(std::move(*edit));
      edit = edits.erase(edit);
    } else if (edit->queued && now >= edit->entered + kAnswerWait) {
      edit = edits.erase(edit);
    } else {
      ++edit;
    }
  }
  return given;
}

Millis EditLedger::NextDue(Millis now, bool sessionUp) const {
  Millis due = kNever;
  const auto earlier = [&due](Millis at) {
    if (at != kNever && (due == kNever || at < due)) due = at;
  };
  for (const Edit& edit : edits) {
    earlier(edit.entered + (edit.queued ? kAnswerWait : kLife));
    if (sessionUp) earlier(PublishAt(edit, now));
  }
  return due;
}

}  // namespace glzp::relay
