#pragma once

#include "view/views.h"

namespace tapvane {

// Passes message boxes on to the front end and counts how many are open. A modal box holds
// back the hotkey poll until it is answered, also where the toolkit keeps delivering timer
// events while the box is open.
class GuardedPrompts : public Prompts {
  public:
    explicit GuardedPrompts(Prompts& inner) : inner_(inner) {}
    bool busy() const { return depth_ > 0; }

    void information(const std::string& title, const std::string& text) override {
        Depth d(depth_);
        inner_.information(title, text);
    }
    void warning(const std::string& title, const std::string& text) override {
        Depth d(depth_);
        inner_.warning(title, text);
    }
    void plain(const std::string& title, const std::string& text) override {
        Depth d(depth_);
        inner_.plain(title, text);
    }
    bool question(const std::string& title, const std::string& text) override {
        Depth d(depth_);
        return inner_.question(title, text);
    }

  private:
    struct Depth {
        explicit Depth(int& d) : d_(d) { ++d_; }
        ~Depth() { --d_; }
        int& d_;
    };
    Prompts& inner_;
    int depth_ = 0;
};

}  // namespace tapvane
