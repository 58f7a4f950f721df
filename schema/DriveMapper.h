#pragma once

#include <QChar>
#include <QString>

// A one-letter schema location names a drive that holds the server's "web" share.
// The platform layer (app/platform/DriveMapping.h) says where that drive is found
// and connects it.
class DriveMapper
{
public:
    virtual ~DriveMapper() = default;
    // The folder the drive letter stands for ("T:" on Windows, <mount root>/T on Linux).
    virtual QString driveRoot(QChar letter) const = 0;
    // Connects share ("\\address\web") as the drive. 0 on success, otherwise an
    // error code of the platform (an errno value on Linux).
    virtual int mapDrive(QChar letter, const QString &share, const QString &user, const QString &password) = 0;
};
