#pragma once

#include "schema/DriveMapper.h"

// Drive letters of one-letter schema locations (PathToSchemas=T).
//
// Linux: the server's share \\<server>\web is mounted by the system, not by the client
// (an fstab or autofs entry with a credentials file, e.g.
//   //10.0.0.5/web  /mnt/T  cifs  credentials=/etc/korvel-web.cred,ro  0 0).
// The letter T stands for the folder <DriveMountRoot>/T; DriveMountRoot is a key of
// [Configuration], default "/mnt". "Mapping" checks that this folder is there and
// readable: 0 when it is, otherwise ENOENT, ENOTDIR or EACCES. The client never
// passes the share's password anywhere.
//
// Other systems: the letter is the drive "T:" itself; mapping is not supported here
// and reports ENOSYS (the share is expected to be connected already).
class PlatformDriveMapper : public DriveMapper
{
public:
    explicit PlatformDriveMapper(const QString &mountRoot = QString());

    QString driveRoot(QChar letter) const override;
    int mapDrive(QChar letter, const QString &share, const QString &user, const QString &password) override;

    QString mountRoot() const { return m_root; }

private:
    QString m_root;
};
