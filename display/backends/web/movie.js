'use strict';
// movie.js: the run so far saved as an animated GIF and as an animated SVG,
// the files the program writes with VELMORA_MOVIE for the same keys, each
// picture lasting as long as it was on the canvas. The program keeps both
// movies as it runs (web.cpp) and hands them over when asked: the pictures
// so far, ending with the one on the canvas, which lasts until now and then
// two seconds more, as a run's last picture does. A part of the page
// (page.js's velmorapage gives it its buttons; save.js names and downloads
// the files).
(() => {
  const types = {gif: 'image/gif', svg: 'image/svg+xml'};

  // The run so far as {gif, svg} Blobs; null when there is no run to save.
  async function sofar() {
    const run = velmorapage.run;
    const movies = run && run.movies ? await run.movies() : null;
    if (!movies) return null;
    return {gif: new Blob([movies.gif], {type: types.gif}), svg: new Blob([movies.svg], {type: types.svg})};
  }

  window.velmoramovie = {sofar};
  for (const extension of ['gif', 'svg']) {
    velmorapage.addbutton('Save ' + extension.toUpperCase() + ' movie', async () => {
      const movies = await sofar();
      if (!movies || !movies[extension].size)
        return velmorapage.say('There is no run to save as a movie yet.');
      velmorasave.download(movies[extension], velmorasave.name(extension));
    });
  }
})();
