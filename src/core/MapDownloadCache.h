#pragma once

// The maps' part in the start-up: the download cache wipes the staging folders of downloads that
// did not finish. The maps implement it; a build without them passes none.
class IMapDownloadCache {
public:
    virtual ~IMapDownloadCache() = default;
    // Before the first scene loads.
    virtual void ClearUnfinishedDownloads() = 0;
};
