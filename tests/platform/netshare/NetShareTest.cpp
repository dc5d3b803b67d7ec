/*
 * Checks how drive letters turn into folders, and how AddConnection and CancelConnection run the
 * mount and unmount programs, without a real server. Each connection test builds a FakeShare,
 * whose scripts write their arguments into a temporary folder, then calls the connection functions
 * and reads those records back. FakeShare points the environment variables at its scripts for its
 * own lifetime, so it must be built before the first call and outlive the last check.
 */
#include "platform/netshare/NetShare.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/netshare/FakeShare.h"
#include "platform/rtl/Files.h"

namespace kel::netshare {

using test::FakeShare;

TEST(DriveLetters, NameFoldersBelowTheDrivesFolder) {
  {
    test::EnvScope drives("KELNFE_DRIVES", "/srv/drives/");
    EXPECT_EQ(rtl::DriveFolder('x'), "/srv/drives/X");
    EXPECT_EQ(rtl::NormalizePath("x:\\NFe\\Log\\a.xml"), "/srv/drives/X/NFe/Log/a.xml");
    EXPECT_EQ(rtl::NormalizePath("X:\\"), "/srv/drives/X/");
    EXPECT_EQ(rtl::NormalizePath("X:"), "/srv/drives/X");
    // With no separator after the colon the path still starts at the drive's root; there is no
    // current folder per drive.
    EXPECT_EQ(rtl::NormalizePath("X:pasta/a.txt"), "/srv/drives/X/pasta/a.txt");
    EXPECT_EQ(rtl::ExtractFilePath("X:\\Log\\a.xml"), "/srv/drives/X/Log/");
    EXPECT_TRUE(rtl::HasDrive("C:\\kel\\Log"));
    EXPECT_FALSE(rtl::HasDrive("\\Log"));
    // A rooted path without a letter stays at the file system's root and does not move below the
    // drives folder.
    EXPECT_EQ(rtl::NormalizePath("\\Log\\a.xml"), "/Log/a.xml");
    EXPECT_EQ(rtl::NormalizePath("1:\\a"), "1:/a") << "not a drive letter";
    EXPECT_EQ(rtl::DriveFolder('1'), "");
  }
  test::EnvScope unset("KELNFE_DRIVES", "");
  EXPECT_EQ(rtl::DriveFolder('Z'), "/media/kelnfe/Z");
}

// The password reaches the mount program in a file only the caller can read, removed when
// the program has run; no argument holds it.
TEST(NetShare, MountsWithCredentialsInAPrivateFileAndNeverInTheArguments) {
  // The default script runs rmdir on the drive folder and links share/ in its place. That works
  // only when AddConnection has already made the folder and left it empty.
  FakeShare share;
  EXPECT_FALSE(DriveMapped('S'));
  ASSERT_EQ(AddConnection("\\\\servidor\\NFe Arquivos\\lojas", 'S', "EMPRESA\\fiscal", "s3nh@,secreta"), kNoError);
  EXPECT_TRUE(DriveMapped('S'));

  const auto argv = share.Argv("mount");
  ASSERT_EQ(argv.size(), 4u);
  EXPECT_EQ(argv[0], "//servidor/NFe Arquivos/lojas");
  EXPECT_EQ(argv[1], share.Drive('S'));
  EXPECT_EQ(argv[2], "-o");
  // rfind with position 0 returns 0 only when the text starts with the prefix. The credentials
  // file's name follows it and is left open.
  EXPECT_EQ(argv[3].rfind("uid=" + std::to_string(getuid()) + ",gid=" + std::to_string(getgid()) +
                              ",credentials=", 0),
            0u)
      << argv[3];
  for (const auto& a : argv) EXPECT_EQ(a.find("s3nh@"), std::string::npos) << a;
  // The script took the mode and content while it ran, because the file is gone once AddConnection
  // returns.
  EXPECT_EQ(share.Read("cred-mode"), "600\n");
  // The user is split at the backslash into domain and username. The comma in the password
  // survives because each entry has its own line, whereas in the -o list a comma starts a new
  // option.
  EXPECT_EQ(share.Read("cred"), "domain=EMPRESA\nusername=fiscal\npassword=s3nh@,secreta\n");
  std::string credName = share.Read("cred-name");
  // The script wrote the name with echo. If the line break stayed, the check below would look for
  // a name that never existed and pass for the wrong reason.
  credName.pop_back();
  EXPECT_FALSE(rtl::FileExists(credName)) << "credentials file left behind";
}

TEST(NetShare, WithoutBothUserAndPasswordMountsAsGuest) {
  for (const auto& [user, password] : {std::pair{"", ""}, std::pair{"fiscal", ""}, std::pair{"", "x"}}) {
    // A new share for each pair: with the old one, 'G' would still be mapped and AddConnection
    // would refuse it.
    FakeShare share;
    ASSERT_EQ(AddConnection("//servidor/nfe", 'G', user, password), kNoError);
    const auto argv = share.Argv("mount");
    ASSERT_EQ(argv.size(), 4u);
    EXPECT_EQ(argv[3], "uid=" + std::to_string(getuid()) + ",gid=" + std::to_string(getgid()) + ",guest");
    EXPECT_FALSE(share.Exists("cred"));
  }
}

TEST(NetShare, MountFailuresMapToThePlatformsCodes) {
  // Error 13 is read together with the request: with credentials it is a failed logon, as a guest
  // it is a denied access. Error 1 stays a denied access even with credentials, and text that
  // matches nothing known ends as kExtendedError.
  const struct {
    std::string Output;
    bool Credentials;
    int Code;
  } cases[] = {
      {"mount error(2): No such file or directory", false, kBadNetPath},
      {"mount error(112): Host is down", false, kBadNetPath},
      {"mount error(113): No route to host", true, kBadNetPath},
      {"mount error: could not resolve address for servidor: Unknown error", false, kBadNetPath},
      {"mount error(13): Permission denied", true, kLogonFailure},
      {"mount error(13): Permission denied", false, kAccessDenied},
      {"mount error(1): Operation not permitted", true, kAccessDenied},
      {"mount error(16): Device or resource busy", false, kAlreadyRemembered},
      {"mount error(101): Network is unreachable", false, kNoNetwork},
      {"mount error(19): No such device", false, kBadProvider},
      {"mount error(22): Invalid argument", false, kBadDevType},
      {"mount.cifs: permission denied: no match for /media/kelnfe/S found in /etc/fstab", false, kAccessDenied},
      {"something unexpected", false, kExtendedError},
  };
  for (const auto& c : cases) {
    // The script exits with 32 in every case, so the code can come only from the message. The text
    // is placed between single quotes in the script, so a case must not contain one.
    FakeShare share(FakeShare::Mount::Fails, c.Output);
    EXPECT_EQ(AddConnection("//servidor/nfe", 'S', c.Credentials ? "u" : "", c.Credentials ? "p" : ""), c.Code)
        << c.Output;
    EXPECT_FALSE(rtl::DirectoryExists(share.Drive('S'))) << "the folder made for the mount stays";
  }
}

TEST(NetShare, RefusedRequestsRunNoProgram) {
  FakeShare share;
  // The rows vary the name first, then the letter. A space is refused in the server name, though
  // the first mount test accepts one in the share name.
  const struct {
    std::string Remote;
    char Letter;
    int Code;
  } cases[] = {
      {"servidor/nfe", 'S', kBadNetPath},
      {"\\\\servidor", 'S', kBadNetPath},
      {"\\\\servidor\\", 'S', kBadNetPath},
      {"\\\\\\nfe", 'S', kBadNetPath},
      {"\\\\ser vidor\\nfe", 'S', kBadNetPath},
      {"\\\\servidor\\n\"fe", 'S', kBadNetPath},
      {"\\\\servidor\\nfe;rm -rf", 'S', kBadNetPath},
      {"\\\\servidor\\nfe,uid=0", 'S', kBadNetPath},
      {"\\\\servidor\\nfe\n", 'S', kBadNetPath},
      {"\\\\servidor\\nfe", '1', kBadDevice},
      {"\\\\servidor\\nfe", '/', kBadDevice},
  };
  for (const auto& c : cases) EXPECT_EQ(AddConnection(c.Remote, c.Letter, "", ""), c.Code) << c.Remote;
  // A line break in the password would start a new entry in the credentials file, which holds one
  // per line.
  EXPECT_EQ(AddConnection("//servidor/nfe", 'S', "fiscal", "linha\nquebrada"), kLogonFailure);
  share.MapByHand('M');
  EXPECT_EQ(AddConnection("//servidor/nfe", 'M', "", ""), kAlreadyRemembered);
  // The script would have left mount-argv behind, so one check after all the calls covers every
  // one of them.
  EXPECT_TRUE(share.Argv("mount").empty());
}

TEST(NetShare, MissingMountProgramIsAMissingProvider) {
  FakeShare share;
  // Built after the share, so it replaces the share's script path, and destroyed before it, so the
  // values are restored in the right order.
  test::EnvScope none("KELNFE_MOUNT_CIFS", share.File("nao-existe"));
  EXPECT_EQ(AddConnection("//servidor/nfe", 'S', "", ""), kBadProvider);
}

TEST(NetShare, CancelUnmountsForcedOrRemovesAHandMadeLink) {
  FakeShare share;
  EXPECT_EQ(CancelConnection('S'), kNoError) << "nothing connected";
  EXPECT_TRUE(share.Argv("umount").empty());

  share.MapByHand('M');
  EXPECT_EQ(CancelConnection('M'), kNoError);
  EXPECT_FALSE(DriveMapped('M'));
  EXPECT_TRUE(rtl::DirectoryExists(share.Share())) << "the link's target is left alone";
  EXPECT_TRUE(share.Argv("umount").empty());

  // A real folder, not a link, at the drive's place takes the unmount route.
  rtl::ForceDirectories(share.Drive('S'));
  EXPECT_EQ(CancelConnection('S'), kNoError);
  EXPECT_EQ(share.Argv("umount"), (std::vector<std::string>{"-f", "-l", share.Drive('S')}));
}

}  // namespace kel::netshare
