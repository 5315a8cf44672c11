#pragma once

#include <ravlen_mds/util/json.h>

#include <QString>

// How the terminal describes the machine and itself in the platform sign-in.
struct ClientInfo {
    QString CID;
    QString Device;
    QString OS;
    QString App;
    QString AppVersion;

    Json toJson() const
    {
        Json json = Json::object();
        json["CID"] = CID.toStdString();
        json["Device"] = Device.toStdString();
        json["OS"] = OS.toStdString();
        json["App"] = App.toStdString();
        json["AppVersion"] = AppVersion.toStdString();
        return json;
    }

    friend bool operator==(const ClientInfo &, const ClientInfo &) = default;
};
