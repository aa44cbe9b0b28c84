/*
 * Gives each account kind its fixed case name.
 */
#include "identity/KalvorUserType.h"

std::string to_string(KalvorUserType type) {
    switch (type) {
    case KalvorUserType::profesional:
        return "profesional";
    case KalvorUserType::citizen:
        return "citizen";
    }
    // A value outside both enumerators reads as citizen.
    return "citizen";
}
