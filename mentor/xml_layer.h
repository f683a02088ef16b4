// The tutorial's XML layer: a tree of named elements with text, read from
// and written to a file. Attributes read as child elements, names match in
// any case, and simple leaf children are written back as attributes.
#pragma once

#include <memory>
#include <string>
#include <vector>

class CXmlElement {
public:
    CXmlElement(CXmlElement *parent, const std::string &name, const std::string &text);

    const std::string &name() const { return name_; }
    const std::string &text() const { return text_; }
    void setText(const std::string &text);
    CXmlElement *parent() const { return parent_; }

    // Appends a child (null for an empty name).
    CXmlElement *addChild(const std::string &name, const std::string &text);
    CXmlElement *addChild(const std::string &name, int value);
    // The first child of that name (any case), or null; with a subname,
    // that child's first child of subname.
    CXmlElement *child(const std::string &name) const;
    CXmlElement *child(const std::string &name, const std::string &subname) const;
    // Every child of that name, in the order they were added.
    std::vector<CXmlElement *> children(const std::string &name) const;
    const std::vector<std::unique_ptr<CXmlElement>> &allChildren() const { return children_; }
    std::string childText(const std::string &name) const;
    // Leading sign and digits of childText; anything else reads as 0.
    int childInt(const std::string &name) const;
    void clear();

    // Written as a child element, never as an attribute.
    bool forceElement = false;

private:
    std::string name_;
    std::string text_;
    CXmlElement *parent_;
    std::vector<std::unique_ptr<CXmlElement>> children_;
};

// Why a read failed, where.
struct XmlReadError {
    long line = 0;       // 0 when the whole file is meant
    std::string message; // empty when the read succeeded
};

class CXmlDocument {
public:
    explicit CXmlDocument(const std::string &rootName);

    // 1 when the file was read into the root; 0 otherwise, with the reason
    // in lastError(). An empty file reads as a root without children.
    int parse(const std::string &path, const std::string &rootName = {});
    // The same from bytes in memory.
    int parseBytes(const std::string &bytes, const std::string &rootName = {});
    // 1 when written (through a temporary file renamed over the path); 0
    // when the path is empty or the file cannot be written.
    int write(const std::string &path, bool attributes = true);
    // The document as the writer writes it.
    std::string toBytes(bool attributes = true) const;

    CXmlElement *root() { return &root_; }
    const XmlReadError &lastError() const { return error_; }

private:
    CXmlElement root_;
    XmlReadError error_;
};

// Trims blanks, tabs and line ends from both ends.
std::string xmlTrim(const std::string &text);
