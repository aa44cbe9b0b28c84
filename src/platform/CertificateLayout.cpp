/*
 * Walks a DER certificate with DerReader: the three outer members, the fields of tbsCertificate in
 * order, both Names down to each attribute, and the SubjectPublicKeyInfo. The path runs read,
 * readToBeSigned, then readNames and readPublicKeyInfo; each helper answers false or nothing as
 * soon as an element is missing, has the wrong tag or is followed by unexpected bytes, and a
 * layout is returned only when every step succeeds.
 */
#include "platform/CertificateLayout.h"

namespace {

using Bytes = DerReader::Bytes;
using Attributes = std::vector<CertificateLayout::Attribute>;

// OpenSSL refuses a BIT STRING without its unused-bits byte or with more than seven unused bits.
bool isBitString(Bytes content) { return !content.empty() && content[0] < 8; }

// True when the bytes hold exactly one element with this tag and nothing after it, as the
// version's [0] wrapper must.
bool holdsOnly(Bytes content, DerReader::Tag tag) {
    DerReader reader(content);
    return reader.next(tag) && reader.atEnd();
}

std::optional<CertificateLayout::Attribute> attribute(Bytes content) {
    DerReader reader(content);
    const auto type = reader.next(DerReader::objectIdentifier);
    // The value is read with any tag, so an attribute value of any type is taken as it stands.
    const auto value = type ? reader.next() : std::nullopt;
    if (!value || !reader.atEnd()) return std::nullopt;
    return CertificateLayout::Attribute{type->content, *value};
}

// Each member of the SET must be a SEQUENCE holding one attribute; one bad member refuses the
// whole Name, while an empty set adds nothing.
bool appendSet(Bytes set, Attributes& attributes) {
    for (DerReader reader(set); !reader.atEnd();) {
        const auto sequence = reader.next(DerReader::sequence);
        const auto read = sequence ? attribute(sequence->content) : std::nullopt;
        if (!read) return false;
        attributes.push_back(*read);
    }
    return true;
}

// Name ::= SEQUENCE OF SET OF SEQUENCE { type OBJECT IDENTIFIER, value ANY }
std::optional<Attributes> nameAttributes(Bytes name) {
    Attributes attributes;
    for (DerReader reader(name); !reader.atEnd();) {
        const auto set = reader.next(DerReader::set);
        if (!set || !appendSet(set->content, attributes)) return std::nullopt;
    }
    return attributes;
}

// SubjectPublicKeyInfo ::= SEQUENCE { SEQUENCE { algorithm OBJECT IDENTIFIER, parameters ANY OPTIONAL },
//                                     subjectPublicKey BIT STRING }
bool readPublicKeyInfo(Bytes content, CertificateLayout& layout) {
    DerReader info(content);
    const auto algorithm = info.next(DerReader::sequence);
    const auto key = info.next(DerReader::bitString);
    if (!algorithm || !key || !isBitString(key->content) || !info.atEnd()) return false;
    DerReader identifier(algorithm->content);
    const auto type = identifier.next(DerReader::objectIdentifier);
    // The parameters may have any tag; the atEnd check below refuses a third element.
    layout.keyParameters = identifier.next();
    if (!type || !identifier.atEnd()) return false;
    layout.keyAlgorithm = type->content;
    layout.unusedKeyBits = key->content[0];
    layout.key = key->content.subspan(1);
    return true;
}

bool readNames(const DerReader::Element& issuer, const DerReader::Element& subject, CertificateLayout& layout) {
    std::optional<Attributes> subjectAttributes = nameAttributes(subject.content);
    // The issuer's attributes are only checked, not kept; only the subject's are stored.
    if (!subjectAttributes || !nameAttributes(issuer.content)) return false;
    layout.issuer = issuer.encoding;
    layout.subject = subject.encoding;
    layout.subjectAttributes = std::move(*subjectAttributes);
    return true;
}

// After the subject's key: issuerUniqueID [1], subjectUniqueID [2] and extensions [3], each optional, in order.
bool onlyOptionalFieldsLeft(DerReader& fields) {
    // Each of [1], [2] and [3] is passed over when present; any other element left over, or these
    // out of order, makes atEnd false.
    fields.next(DerReader::contextSpecific(1, false));
    fields.next(DerReader::contextSpecific(2, false));
    fields.next(DerReader::contextSpecific(3, true));
    return fields.atEnd();
}

// TBSCertificate ::= SEQUENCE { version [0] EXPLICIT INTEGER OPTIONAL, serialNumber INTEGER,
//     signature AlgorithmIdentifier, issuer Name, validity SEQUENCE, subject Name,
//     subjectPublicKeyInfo SEQUENCE, ... }
std::optional<CertificateLayout> readToBeSigned(Bytes content) {
    DerReader fields(content);
    const auto version = fields.next(DerReader::contextSpecific(0, true));
    // The version may be missing, but when present its wrapper must hold exactly one INTEGER.
    if (version && !holdsOnly(version->content, DerReader::integer)) return std::nullopt;
    const auto serialNumber = fields.next(DerReader::integer);
    const auto signature = fields.next(DerReader::sequence);
    const auto issuer = fields.next(DerReader::sequence);
    const auto validity = fields.next(DerReader::sequence);
    const auto subject = fields.next(DerReader::sequence);
    const auto publicKeyInfo = fields.next(DerReader::sequence);
    // Validity and the signature algorithm are only checked to be SEQUENCEs; their content is
    // never read.
    if (!publicKeyInfo || !subject || !validity || !issuer || !signature || !serialNumber ||
        !DerReader::isShortestInteger(serialNumber->content) || !onlyOptionalFieldsLeft(fields))
        return std::nullopt;
    CertificateLayout layout;
    // encoding keeps tag and length, which is why the serial number, issuer and subject are stored
    // whole.
    layout.serialNumber = serialNumber->encoding;
    if (!readNames(*issuer, *subject, layout) || !readPublicKeyInfo(publicKeyInfo->content, layout))
        return std::nullopt;
    return layout;
}

}  // namespace

std::optional<CertificateLayout> CertificateLayout::read(DerReader::Bytes der) {
    DerReader input(der);
    const auto certificate = input.next(DerReader::sequence);
    // Any bytes after the certificate refuse the whole input.
    if (!certificate || !input.atEnd()) return std::nullopt;
    DerReader members(certificate->content);
    const auto toBeSigned = members.next(DerReader::sequence);
    const auto signatureAlgorithm = members.next(DerReader::sequence);
    const auto signatureValue = members.next(DerReader::bitString);
    // The signature's BIT STRING is only checked for shape; nothing here verifies it.
    if (!toBeSigned || !signatureAlgorithm || !signatureValue || !isBitString(signatureValue->content) ||
        !members.atEnd())
        return std::nullopt;
    return readToBeSigned(toBeSigned->content);
}
