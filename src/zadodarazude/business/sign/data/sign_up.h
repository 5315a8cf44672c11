#pragma once

#include "foundation/generated/json/country_and_regions_entity.h"

#include <QString>

#include <optional>

// The sign-up form data kept beside the sign-in form. It has no JSON form; its text form is
// for diagnostics and leaves the two passwords out.
struct SignUp
{
    std::optional<CountryAndRegionsEntity> countryAndRegion;
    QString userName;
    QString phone;
    QString phoneVerification;
    QString email;
    QString host;
    QString password;
    QString passwordConfirmation;

    QString toString() const
    {
        const QString dialling =
            countryAndRegion && countryAndRegion->dCode ? *countryAndRegion->dCode : QStringLiteral("null");
        return QStringLiteral("host=") + host + QStringLiteral(" crCode=") + dialling + QStringLiteral(" userName=")
               + userName + QStringLiteral(" phone=") + phone + QStringLiteral(" phoneVer=") + phoneVerification
               + QStringLiteral(" email=") + email;
    }
};
