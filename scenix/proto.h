// A PROTO: its name, its body as text and its interface fields with their
// defaults. An instance's values are parsed in, and the body is written out
// again with every IS reference replaced by the value's text.
#pragma once

#include "scenix/field.h"
#include "scenix/list_link.h"

#include <string>
#include <vector>

class Proto : public ListLink {
  public:
    Proto(const char *name, const char *body, const char *interfaceText);
    ~Proto();
    Proto(const Proto &) = delete;
    Proto &operator=(const Proto &) = delete;

    const char *getName() const { return name_.get(); }
    const char *getBody() const { return body_.get(); }

    // Replaces the instance values by those of text ("name value ...").
    void setInstanceValues(const char *text);
    void clearInstanceValues();
    int getDeclaredFieldCount() const { return int(declared_.size()); }
    Field *getDeclaredField(int i) const;
    int getInstanceValueCount() const { return int(values_.size()); }
    Field *getInstanceValue(int i) const;
    // The instance value of that name, else the declared field.
    Field *findField(const char *name) const;
    // The declared type of name, 0 when none is declared.
    uint32_t getDeclaredType(const char *name) const;
    // The body with IS references resolved; an unresolved one takes the
    // node field's name back out, so that field keeps its default.
    void getExpandedBody(std::string &out) const;

  private:
    enum class Mode { Declaration, Value };
    void parseFields(const char *text, Mode mode);

    VrmlString name_;
    VrmlString body_;
    std::vector<FieldEntry> declared_;
    std::vector<FieldEntry> values_;
};
