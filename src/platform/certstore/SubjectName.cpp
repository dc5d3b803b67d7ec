/*
 * Turns an X.509 name into readable text and picks out its common name. RenderName joins
 * NAME=value pairs made by the helpers; CommonNameOf returns the bare value, without quoting.
 */
#include "platform/certstore/SubjectName.h"

#include <openssl/objects.h>

namespace kel::certstore {
namespace {

std::string Utf8Value(const X509_NAME_ENTRY* aEntry) {
  unsigned char* utf8 = nullptr;
  int n = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(aEntry));
  // A failed conversion gives empty text, so RenderName still shows the attribute, as NAME= with
  // nothing after it.
  if (n < 0) return {};
  std::string out(reinterpret_cast<char*>(utf8), static_cast<size_t>(n));
  OPENSSL_free(utf8);
  return out;
}

std::string Quoted(const std::string& aValue) {
  if (aValue.find_first_of(",+=\"\r\n") == std::string::npos) return aValue;
  std::string out = "\"";
  for (char c : aValue) {
    // The value 5" pipe becomes "5"" pipe".
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

std::string AttributeName(const X509_NAME_ENTRY* aEntry) {
  const ASN1_OBJECT* obj = X509_NAME_ENTRY_get_object(aEntry);
  int nid = OBJ_obj2nid(obj);
  if (nid != NID_undef)
    if (const char* sn = OBJ_nid2sn(nid)) return sn;
  char oid[128];
  // The last argument asks for the dotted numbers, not a name.
  OBJ_obj2txt(oid, sizeof oid, obj, 1);
  return std::string("OID.") + oid;
}

}  // namespace

std::string RenderName(const X509_NAME* aName) {
  std::string out;
  int count = X509_NAME_entry_count(aName);
  int lastSet = -1;
  // Entries sit most general first; the rendering starts from the other end. Entries of one
  // multi-valued attribute share a set number.
  for (int i = count - 1; i >= 0; --i) {
    const X509_NAME_ENTRY* e = X509_NAME_get_entry(aName, i);
    int set = X509_NAME_ENTRY_set(e);
    if (!out.empty()) out += set == lastSet ? " + " : ", ";
    lastSet = set;
    out += AttributeName(e) + "=" + Quoted(Utf8Value(e));
  }
  return out;
}

std::string CommonNameOf(const X509_NAME* aName) {
  // Each search resumes after pos, and -1 starts before the first entry; last keeps the final hit.
  int pos = -1, last = -1;
  while ((pos = X509_NAME_get_index_by_NID(aName, NID_commonName, pos)) >= 0) last = pos;
  return last < 0 ? std::string() : Utf8Value(X509_NAME_get_entry(aName, last));
}

}  // namespace kel::certstore
