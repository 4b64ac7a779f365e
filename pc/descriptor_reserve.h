// A few descriptors held back, so that what the door must still do when
// clients have filled its descriptor table (the write-back at exit, the chat
// log) finds some free. Held open on /dev/null; a DescriptorsInUse gives them
// up while it lives and takes them back after.
#pragma once

constexpr int kReservedDescriptors = 4;

// Takes up to kReservedDescriptors (fewer when the table is that full).
void descriptor_reserve_fill();
// How many are held now.
int descriptor_reserve_held();

class DescriptorsInUse {
public:
    DescriptorsInUse();
    ~DescriptorsInUse();
    DescriptorsInUse(const DescriptorsInUse &) = delete;
    DescriptorsInUse &operator=(const DescriptorsInUse &) = delete;

private:
    bool refill_;
};
