#pragma once

// The places where a screen that is not built yet plugs into the terminal. Each is a
// ContextSlot declared by the code that calls it and filled by AppContext with a clearly
// minimal stand-in until its screen lands; the screen then fills the same slot with the real
// thing, and nothing else changes. Rows sorted by slot.
//
// | slot (interface) | declared in | stand-in | replaced by |
// |---|---|---|---|
