#pragma once

// The pass phrases and keys built into the terminal, kept here and nowhere else so they can be
// reviewed and replaced in one place. Writers and readers of a value must use the same entry;
// changing one makes everything stored under the old value unreadable. Never log these.
namespace BuiltInKeys {

// Base of the per-key phrases of the preference store's encrypt option and weak copies.
inline constexpr char kPreferencePassPhrase[] = "zadodarazudePreferenceStore";

} // namespace BuiltInKeys
