#pragma once

// The certificate library: three calls on a PKCS#12 file and its password, loaded by the
// terminal at run time. Every argument is a zero-terminated UTF-8 string; every call answers a
// zero-terminated UTF-8 JSON object {"result": text, "log": text}. The answer belongs to the
// library and stays valid on the calling thread until that thread's next call.
//
// Signatures are RSA PKCS#1 v1.5 over the SHA-256 digest of the text's UTF-8 bytes, given as
// standard Base64. Decrypt takes standard Base64 of an RSA-OAEP cipher text (SHA-256 for both
// the digest and MGF1) and answers the plain text.

#if defined(_WIN32)
#define RAVLEN_CERT_EXPORT __declspec(dllexport)
#else
#define RAVLEN_CERT_EXPORT __attribute__((visibility("default")))
#endif

extern "C" {

// "0" the password opens a certificate with an RSA private key, "1" wrong password, "2" the
// file is not a usable certificate (unreadable, not PKCS#12, no key or certificate in it).
RAVLEN_CERT_EXPORT const char *VerifyPassword(const char *pfxPath, const char *password);
// The signature; "" with the reason in "log" when signing failed.
RAVLEN_CERT_EXPORT const char *SignWithPFX(const char *text, const char *pfxPath, const char *password);
// The decrypted text; "" with the reason in "log" when it failed.
RAVLEN_CERT_EXPORT const char *Decrypt(const char *cipherText, const char *pfxPath, const char *password);

}
