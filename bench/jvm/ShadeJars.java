// SPDX-License-Identifier: Apache-2.0
// maven-shade-plugin's own shader (DefaultShader, as its shade goal calls
// it) over jars named on the command line, with its SimpleRelocator for
// each PATTERN=RESULT package pair and its services transformer:
//   java -cp SHADE_CLASSPATH bench/jvm/ShadeJars.java OUT.jar FROM=TO... -- IN.jar...
// The plugin's goal needs a project whose main artifact was built by the
// jar lifecycle, whose plugins Debian's offline repository does not hold;
// the shader itself is the part that relocates.
import java.io.File;
import java.util.ArrayList;
import java.util.LinkedHashSet;
import java.util.List;
import java.util.Set;
import org.apache.maven.plugins.shade.DefaultShader;
import org.apache.maven.plugins.shade.ShadeRequest;
import org.apache.maven.plugins.shade.filter.Filter;
import org.apache.maven.plugins.shade.relocation.Relocator;
import org.apache.maven.plugins.shade.relocation.SimpleRelocator;
import org.apache.maven.plugins.shade.resource.ResourceTransformer;
import org.apache.maven.plugins.shade.resource.ServicesResourceTransformer;

public class ShadeJars {
  public static void main(String[] args) throws Exception {
    ShadeRequest request = new ShadeRequest();
    request.setUberJar(new File(args[0]).getAbsoluteFile());
    List<Relocator> relocators = new ArrayList<>();
    Set<File> jars = new LinkedHashSet<>();
    boolean inputs = false;
    for (int i = 1; i < args.length; i++) {
      if (args[i].equals("--")) {
        inputs = true;
      } else if (inputs) {
        jars.add(new File(args[i]));
      } else {
        String[] pair = args[i].split("=", 2);
        relocators.add(new SimpleRelocator(pair[0], pair[1], null, null));
      }
    }
    request.setJars(jars);
    request.setRelocators(relocators);
    request.setFilters(new ArrayList<Filter>());
    List<ResourceTransformer> transformers = new ArrayList<>();
    transformers.add(new ServicesResourceTransformer());
    request.setResourceTransformers(transformers);
    new DefaultShader().shade(request);
  }
}
