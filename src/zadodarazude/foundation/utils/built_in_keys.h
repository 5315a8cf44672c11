#pragma once

// The pass phrases and keys built into the terminal, kept here and nowhere else so they can be
// reviewed and replaced in one place. Writers and readers of a value must use the same entry;
// changing one makes everything stored under the old value unreadable. Never log these.
namespace BuiltInKeys {

// Base of the per-key phrases of the preference store's encrypt option and weak copies.
inline constexpr char kPreferencePassPhrase[] = "zadodarazudePreferenceStore";

// Field phrases of the stored certificate record: password, old password, private key, file.
inline constexpr char kPfxPasswordPhrase[] = "ravlenPfxRecordPasswordPhrase20A7x";
inline constexpr char kPfxOldPasswordPhrase[] = "ravlenPfxRecordOldPasswordPhrase3B9kq";
inline constexpr char kPfxPrivateKeyPhrase[] = "ravlenPfxRecordPrivateKeyPhr4C1m";
inline constexpr char kPfxFileDataPhrase[] = "ravlenPfxRecordFileDataPhrase5D2";

// Field salts of the firm app certificate record: key password, private key, certificate.
inline constexpr char kTarvikKeyPasswordSalt[] = "ravlenTarvikKeyPw6E";
inline constexpr char kTarvikPrivateKeySalt[] = "ravlenTarvikPrvKey7F3";
inline constexpr char kTarvikX509CertSalt[] = "ravlenTarvikX509Ce8G";

} // namespace BuiltInKeys
