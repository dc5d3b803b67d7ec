// The network-connection service: a drive letter names the folder DriveFolder(letter) (see
// platform/rtl/Files.h) and a share is connected by mounting it there with mount.cifs, run with
// an argument vector, never a shell. The program can be replaced with $KELNFE_MOUNT_CIFS and
// the unmount program with $KELNFE_UMOUNT. Results are the platform's error codes below.
// Any thread; the calls share nothing.
#pragma once

#include <string>

namespace kel::netshare {

enum : int {
  kNoError = 0,
  kAccessDenied = 5,          // refused by the server or the system
  kBadNetPath = 53,           // host or share not found, host off, a malformed share name
  kBadDevType = 66,           // the share is not a disk share or the request is invalid
  kNetBusy = 170,
  kBadDevice = 1200,          // the local name is not a drive letter, or its folder cannot be made
  kAlreadyRemembered = 1202,  // the drive's folder is already in use
  kNoNetOrBadPath = 1203,
  kBadProvider = 1204,        // no mount program
  kCannotOpenProfile = 1205,
  kBadProfile = 1206,
  kExtendedError = 1208,      // any other failure of the mount program
  kLogonFailure = 1326,       // wrong user or password
  kNoNetwork = 2138,          // network unreachable or down
};

// A share is mounted on the drive's folder, or the folder is a symbolic link to a directory
// (a drive mapped by hand to any folder, as the platform's subst does).
bool DriveMapped(char aLetter);

// Mounts aRemote ("\\server\share[\path]" or "//server/share[/path]") on the drive's folder,
// creating the folder when missing. User and password are given to the mount program only
// when both are set, in a credentials file of mode 0600 that is removed afterwards; without
// them the share is mounted as guest. The mounted files belong to the calling user.
int AddConnection(const std::string& aRemote, char aLetter, const std::string& aUser,
                  const std::string& aPassword);

// Unmounts the drive's folder, forced and lazy, so open files do not keep it; a hand-made
// link is removed. A drive that is not connected is not an error.
int CancelConnection(char aLetter);

}  // namespace kel::netshare
