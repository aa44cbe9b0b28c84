#pragma once

// Server paths, appended as they stand to a base address that ends in "/". They go to the server exactly
// as written: the citizen flows keep their escaped colons, the professional ones their plain colons.
struct ApiRoutes {
    static constexpr const char* oauthAuthorizeForlu =
        "trustedx-authserver/oauth/kalvor?acr_values="
        "urn%3Asafelayer%3Atws%3Apolicies%3Aauthentication%3Aflow%3Aforlu%7C"
        "urn%3Asafelayer%3Atws%3Apolicies%3Aauthentication%3Aflow%3Avelmobileid%3Acitizen";
    static constexpr const char* oauthAuthorizeForluapp =
        "trustedx-authserver/oauth/kalvor?acr_values="
        "urn%3Asafelayer%3Atws%3Apolicies%3Aauthentication%3Aflow%3Aforlu";
    static constexpr const char* oauthAuthorizeProfesional =
        "trustedx-authserver/oauth/kalvor?acr_values="
        "urn:kalvor:authentication:flow:tesk_otp%7Curn:safelayer:tws:policies:authentication:flow:velmobileid:prof";
    static constexpr const char* oauthAuthorizeProfesionalLoginPromt =
        "trustedx-authserver/oauth/kalvor?acr_values=urn:kalvor:authentication:flow:tesk_otp&prompt=login";
    static constexpr const char* oauthAccessToken = "trustedx-authserver/oauth/kalvor/token";
    static constexpr const char* signature = "trustedx-resources/esigp/v1/signatures/server/raw";
    static constexpr const char* me = "trustedx-resources/openid/v1/users/me";
};
