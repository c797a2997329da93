/*
 * Reports a default presence and no quiet, and keeps the handlers it is given: each Once handler
 * replaces the previous one, while OnBack handlers accumulate in order.
 */
#include "shell/gtk/gtk_attention.h"

#include <utility>

namespace calmora::shell::gtk {

Attention::Attention() = default;
Attention::~Attention() = default;

Presence Attention::CurrentPresence() { return {}; }

Quiet Attention::CurrentQuiet() { return Quiet::None; }

void Attention::OnceActive(std::function<void()> handler) { onceActive_ = std::move(handler); }

void Attention::OnceQuietEnds(std::function<void()> handler) {
  onceQuietEnds_ = std::move(handler);
}

void Attention::OnBack(std::function<void(std::chrono::milliseconds away)> handler) {
  back_.push_back(std::move(handler));
}

}  // namespace calmora::shell::gtk
