// The tutorial document: modules of parts of messages, read from and
// written to its XML file. A message is its balloon object: the data lives
// here, the window (when shown) behind BalloonWindow.
#pragma once

#include "mentor/balloon_shape.h"

#include <cstdint>
#include <list>
#include <memory>
#include <string>

struct TutorialBlockRecord;
class CXmlElement;

// The shown window of a message; the document only hides and forwards.
class BalloonWindow {
public:
    virtual ~BalloonWindow() = default;
    // Streams the shown text back into the balloon's stored text.
    virtual void saveText() = 0;
    virtual void setDesignMode(bool on) = 0;
    // The balloon's geometry changed: position, regions, trackers.
    virtual void geometryChanged() = 0;
};

class CMessageBalloon {
public:
    explicit CMessageBalloon(TutorialBlockRecord *owner = nullptr) : owner(owner) {}
    virtual ~CMessageBalloon() = default;
    CMessageBalloon(const CMessageBalloon &) = delete;
    CMessageBalloon &operator=(const CMessageBalloon &) = delete;

    BalloonShape shape;
    uint32_t backgroundColor = 0xFFFFFF; // COLORREF 0x00BBGGRR
    uint32_t borderColor = 0;
    int compoundId = 0;
    TutorialBlockRecord *owner;

    // The window while the message is shown (owned), else null.
    std::unique_ptr<BalloonWindow> window;

    // Saves the text and destroys the window; the data stays. 0 without one.
    int hide();
    void setDesignMode(bool on);
    void scale(double sx, double sy);
    // The stored text, refreshed from the window when there is one.
    void saveText();
};

struct TutorialPart {
    std::string title;
    std::list<std::unique_ptr<CMessageBalloon>> messages;
};

struct TutorialModule {
    std::string title;
    std::list<TutorialPart> parts;
};

class CTutorial {
public:
    CTutorial() = default;
    ~CTutorial();
    CTutorial(const CTutorial &) = delete;
    CTutorial &operator=(const CTutorial &) = delete;

    std::list<TutorialModule> modules;
    TutorialBlockRecord *owner = nullptr;

    // Changed since it was loaded or last saved.
    bool modified = false;
    // The last load of its file failed: a diagram save must not write this
    // tutorial over that file unasked.
    bool loadFailed = false;

    // Positions are 1-based; out of range appends.
    TutorialModule *insertModule(int position, const std::string &title);
    TutorialPart *insertPart(int module, int position, const std::string &title);
    // The stored message, or null (the balloon is then not taken).
    CMessageBalloon *insertMessage(int module, int part, int position,
                                   std::unique_ptr<CMessageBalloon> balloon);

    int moduleIndex(const TutorialModule *module) const;
    int partIndex(const TutorialModule *module, const TutorialPart *part) const;
    TutorialModule *moduleAt(int number);
    TutorialPart *partAt(int module, int number);
    CMessageBalloon *messageAt(int module, int part, int number);
    int messageCount() const;

    bool moveModule(const TutorialModule *module, bool up);
    bool movePart(TutorialModule *module, const TutorialPart *part, bool up);
    bool deleteModule(const TutorialModule *module);
    bool deletePart(TutorialModule *module, const TutorialPart *part);
    bool deleteMessage(TutorialPart *part, const CMessageBalloon *message);
    // A drag of the organize tree: level 0 module, 1 part, 2 message.
    void moveItem(int dragLevel, TutorialModule *dragModule, TutorialPart *dragPart,
                  CMessageBalloon *dragMessage, int dropLevel, TutorialModule *dropModule,
                  TutorialPart *dropPart, CMessageBalloon *dropMessage);

    void setDesignMode(bool on);
    void scaleAll(double sx, double sy);
    void clear();

    // Appends what the file holds. False when it cannot be read or is not a
    // tutorial; error then says what and where.
    bool load(const std::string &path, TutorialBlockRecord *owner, std::string *error = nullptr);
    bool loadBytes(const std::string &bytes, TutorialBlockRecord *owner, std::string *error = nullptr);
    // Writes the whole tutorial; false when the file could not be written.
    bool save(const std::string &path);
    // The document save writes, with the date it stamps.
    std::string toXml(const std::string &lastModified) const;

private:
    void readDocument(const CXmlElement &root);
    void buildDocument(CXmlElement &root, const std::string &lastModified) const;
};

// The local date as "%d/%d/%d", month/day/year.
std::string tutorialDateToday();
