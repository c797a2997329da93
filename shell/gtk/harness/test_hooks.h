#pragma once

// Test builds only: a control channel for the end-to-end harness. It listens
// on the Unix socket named by CALMORA_TEST_SOCKET (nothing when unset) for one
// JSON request per line and answers each with one JSON line:
//
//   {"op":"windows"}                      ->
//   {"ok":true,"windows":[{title,uri,visible,x,y,width,height,xid,mappedAt,uncoveredAt,
//                          holdsPointer}]}
//   {"op":"displays"}                     -> {"ok":true,"primary":{...},"displays":[...]}
//   {"op":"tray"}                         ->
//   {"ok":true,"trays":[{busName,registered,embedded,clickedAt}]}
//                                            (mappedAt, clickedAt: monotonic microseconds)
//   {"op":"eval","title":T,"script":S}    -> {"ok":true,"value":V}  S is an async function body,
//                                            run in the newest open window titled T; V is
//                                            null (and "closed":true) when the window
//                                            closed before the value came back
//   {"op":"open","options":{...}}         -> {"ok":true}            opens a window
//   {"op":"broadcast","event":E,"payload":P} -> {"ok":true}         P is JSON text
//   {"op":"stats"}                        -> {"ok":true,"firstBroadcast":T,"now":T,
//                                            "engine":B,"prewarmed":B}
//                                            monotonic microseconds (CLOCK_MONOTONIC); whether
//                                            the web engine exists, and a prewarmed view
//   {"op":"ping"}                         -> {"ok":true}            after the steps queued before
//   it
//   {"op":"stall","ms":N}                 -> {"ok":true}            then blocks the main thread N
//   ms
//   {"op":"suspend","ms":N}               -> {"ok":true}            with CALMORA_TEST_TIME_SCALE:
//                                            the computer sleeps for N ms of the program's
//                                            clock (its wall clock moves on, its monotonic
//                                            timers stand still; wall-clock timers due fire)
//   {"op":"quit"}                         -> {"ok":true}
//   {"op":"presence"}                     -> {"ok":true,"idle":MS,"locked":B}   CurrentPresence
//   {"op":"quiet"}                        -> {"ok":true,"quiet":Q}   CurrentQuiet: "none",
//                                            "full-screen", "do-not-disturb", "call" or
//                                            "watching"
//   {"op":"onceActive"}                   -> {"ok":true}            sets a OnceActive handler
//   {"op":"onceQuietEnds"}                -> {"ok":true}            sets a OnceQuietEnds handler
//   {"op":"attention"}                    ->
//   {"ok":true,"active":[T],"quietEnded":[T],"back":[{at,away}]}
//                                            when those handlers ran, and each OnBack since
//                                            start (T, at: monotonic microseconds; away: ms)
//
// Failures answer {"ok":false,"error":"..."}.
//
// CALMORA_TEST_TIME_SCALE (the harness's faster clock) applies to the
// presence watch as well: with 60, an absence counts from one second, the
// idle watch asked of Mutter is one second, the idle time is read every
// second while a OnceActive handler waits, and a call holds half a second
// after it ended (the cameras are looked at as often). The idle times and
// absences reported stay in real milliseconds.

#include <memory>
#include <span>

#include "shell/gtk/shell.h"

namespace calmora::shell::gtk {

class TestHooks;

// Starts listening at once; the channel lives as long as the returned object.
std::shared_ptr<TestHooks> InstallTestHooks(Shell& shell);

// The harness's own pages, served under /__test/.
std::span<const PageFile> TestPages();

}  // namespace calmora::shell::gtk
